import "./ProxyPanel.css";
import { useEffect, useRef, useState } from "preact/hooks";
import { type HostBridge, hostBridge } from "../../api/hostBridge";
import { KeyedError } from "../../i18n/keyedError";
import { useLanguage } from "../../i18n/LanguageProvider";
import {
  normaliseProxyConfig,
  PROXY_DEFAULTS,
  type ProxyConfig,
  portFieldText,
  proxyValidationKey,
  saveFailureText,
} from "./ProxyPanelConfig";

const SCHEMES: ReadonlyArray<readonly [ProxyConfig["scheme"], string]> = [
  ["socks5", "SOCKS5"],
  ["http", "HTTP"],
];

const isEmptyReply = (reply: unknown) =>
  typeof reply !== "object" || reply === null || Object.keys(reply).length === 0;

/**
 * The desktop host's SOCKS5/HTTP proxy. The full panel sits in the settings; the compact one on the sign-in
 * screen, where it shows nothing outside the host.
 */
export function ProxyPanel({ compact = false }: { compact?: boolean }) {
  const { t } = useLanguage();
  const [bridge] = useState(hostBridge);
  if (!bridge) {
    if (compact) return null;
    return (
      <section class="proxy-panel proxy-full">
        <h3 class="proxy-label">{t("proxy.webTitle")}</h3>
        <p class="proxy-hint">{t("proxy.webHint")}</p>
      </section>
    );
  }
  return <HostProxyPanel bridge={bridge} compact={compact} />;
}

function HostProxyPanel({ bridge, compact }: { bridge: HostBridge; compact: boolean }) {
  const { t } = useLanguage();
  const [config, setConfig] = useState<ProxyConfig>(PROXY_DEFAULTS);
  const [portText, setPortText] = useState(portFieldText(PROXY_DEFAULTS.port));
  const [loaded, setLoaded] = useState(false);
  const [storedEnabled, setStoredEnabled] = useState(false);
  const [open, setOpen] = useState(!compact);
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState(false);
  const [status, setStatus] = useState("");
  const live = useRef(true);

  const show = (record: ProxyConfig) => {
    setConfig(record);
    setStoredEnabled(record.enabled);
    setPortText(portFieldText(record.port));
  };

  useEffect(() => {
    live.current = true;
    bridge.invoke("get_proxy_settings").then(
      (reply) => {
        if (!live.current) return;
        show(normaliseProxyConfig(reply ?? {}));
        setLoaded(true);
      },
      () => live.current && setLoaded(true),
    );
    return () => {
      live.current = false;
    };
  }, [bridge]);

  const edit = (change: Partial<ProxyConfig>) => setConfig((current) => ({ ...current, ...change }));

  const save = async () => {
    const form: ProxyConfig = { ...config, host: config.host.trim(), port: Number(portText || "0") };
    const problem = proxyValidationKey(form);
    if (problem) return setStatus(t(problem));
    setSaving(true);
    setStatus("");
    try {
      const record = normaliseProxyConfig(form);
      const recheck = proxyValidationKey(record);
      if (recheck) throw new KeyedError(recheck);
      const reply = await bridge.invoke("set_proxy_settings", { config: record });
      const stored = isEmptyReply(reply) ? record : normaliseProxyConfig(reply);
      if (!live.current) return;
      show(stored);
      setSaved(true);
      setStatus(t(stored.enabled ? "proxy.savedOn" : "proxy.savedOff"));
    } catch (error) {
      if (live.current) setStatus(saveFailureText(error, t));
    } finally {
      if (live.current) setSaving(false);
    }
  };

  const restart = () =>
    bridge.invoke("restart_for_proxy").catch((error: unknown) => {
      if (live.current && typeof error === "string") setStatus(error);
    });

  const form = (
    <form
      class="proxy-form"
      onSubmit={(event) => {
        event.preventDefault();
        void save();
      }}
    >
      <label class="proxy-check">
        <input
          type="checkbox"
          checked={config.enabled}
          disabled={!loaded}
          onChange={(event) => edit({ enabled: event.currentTarget.checked })}
        />
        <span>{t("proxy.use")}</span>
      </label>
      <div class="proxy-chips">
        {SCHEMES.map(([scheme, label]) => (
          <button
            key={scheme}
            type="button"
            class="proxy-chip"
            aria-pressed={config.scheme === scheme}
            onClick={() => edit({ scheme })}
          >
            {label}
          </button>
        ))}
      </div>
      <div class="proxy-address">
        <input
          class="proxy-input"
          placeholder={t("proxy.hostPh")}
          aria-label={t("proxy.host")}
          autocapitalize="none"
          spellcheck={false}
          value={config.host}
          onInput={(event) => edit({ host: event.currentTarget.value })}
        />
        <input
          class="proxy-input proxy-port"
          inputMode="numeric"
          placeholder={t("proxy.portPh")}
          aria-label={t("proxy.port")}
          value={portText}
          onInput={(event) => {
            const digits = event.currentTarget.value.replace(/\D/g, "").slice(0, 5);
            event.currentTarget.value = digits;
            setPortText(digits);
          }}
        />
      </div>
      <input
        class="proxy-input"
        placeholder={t("proxy.userPh")}
        aria-label={t("proxy.user")}
        autocomplete="off"
        value={config.username}
        onInput={(event) => edit({ username: event.currentTarget.value })}
      />
      <input
        class="proxy-input"
        type="password"
        placeholder={t("proxy.passPh")}
        aria-label={t("proxy.pass")}
        autocomplete="off"
        value={config.password}
        onInput={(event) => edit({ password: event.currentTarget.value })}
      />
      <p class="proxy-hint">{t("proxy.hint")}</p>
      <div class="proxy-actions">
        <button type="submit" class="proxy-save" disabled={!loaded || saving}>
          {t("proxy.save")}
        </button>
        {saved && (
          <button type="button" class="proxy-restart" onClick={restart}>
            {t("proxy.restart")}
          </button>
        )}
      </div>
      <p class="proxy-status" role="status" aria-live="polite">
        {status}
      </p>
    </form>
  );

  if (!compact) {
    return (
      <section class="proxy-panel proxy-full">
        <h3 class="proxy-label">{t("proxy.title")}</h3>
        {form}
      </section>
    );
  }
  return (
    <section class="proxy-panel proxy-compact">
      <button type="button" class="proxy-toggle" aria-expanded={open} onClick={() => setOpen(!open)}>
        {t(storedEnabled ? "proxy.toggleOn" : "proxy.toggleOff")}
      </button>
      {open && form}
    </section>
  );
}
