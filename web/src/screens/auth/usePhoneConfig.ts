import { useEffect, useState } from "preact/hooks";
import { fetchPhoneConfig } from "../../session/phone";
import { readPhoneConfig, type UsablePhoneConfig } from "./phoneConfig";

const CONFIG_TIMEOUT_MS = 15_000;
const UNMOUNTED = "unmounted";

export type PhoneConfigState =
  | { state: "loading" | "failed"; siteKey: ""; voiceSupported: false }
  | ({ state: "ready" } & UsablePhoneConfig);

const LOADING: PhoneConfigState = { state: "loading", siteKey: "", voiceSupported: false };
const FAILED: PhoneConfigState = { state: "failed", siteKey: "", voiceSupported: false };

/** The phone configuration, fetched on mount and on each retry with a time-out. */
export function usePhoneConfig(): PhoneConfigState & { retry(): void } {
  const [config, setConfig] = useState<PhoneConfigState>(LOADING);
  const [loads, setLoads] = useState(0);

  useEffect(() => {
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), CONFIG_TIMEOUT_MS);
    setConfig(LOADING);
    fetchPhoneConfig(controller.signal)
      .then(readPhoneConfig, () => null)
      .then((usable) => {
        clearTimeout(timer);
        if (controller.signal.reason === UNMOUNTED) return;
        setConfig(usable ? { state: "ready", ...usable } : FAILED);
      });
    return () => {
      clearTimeout(timer);
      controller.abort(UNMOUNTED);
    };
  }, [loads]);

  return { ...config, retry: () => setLoads((n) => n + 1) };
}
