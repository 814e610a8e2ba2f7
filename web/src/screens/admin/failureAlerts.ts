import { useEffect, useRef } from "preact/hooks";
import { failingKeys, newFailures } from "./diagnostics";
import type { Issue } from "./issues";

const ALERT_TAG = "zelk-admin-failures";
const ALERT_OPEN_MS = 15_000;

/** Asks for desktop notifications; true when they may be shown. */
export async function allowDesktopAlerts(): Promise<boolean> {
  if (typeof Notification === "undefined") return false;
  try {
    return (await Notification.requestPermission()) === "granted";
  } catch {
    return false;
  }
}

/**
 * One desktop notification whenever failing issues appear that were not failing at the last look. The set is
 * forgotten whenever alerts are off or another tab is shown, so coming back starts from what is failing then.
 */
export function useFailureAlerts(
  issues: Issue[],
  watching: boolean,
  attempted: boolean,
  texts: { title: string; body: (count: number) => string },
  onBroken: () => void,
) {
  const known = useRef<Set<string> | null>(null);
  useEffect(() => {
    if (!watching) {
      known.current = null;
      return;
    }
    const current = failingKeys(issues);
    const previous = known.current ?? new Set<string>();
    known.current = current;
    const count = newFailures(previous, current);
    if (count === 0 || !attempted) return;
    if (typeof Notification === "undefined" || Notification.permission !== "granted") return;
    try {
      const note = new Notification(texts.title, { body: texts.body(count), tag: ALERT_TAG });
      note.onclick = () => {
        window.focus();
        note.close();
      };
      setTimeout(() => note.close(), ALERT_OPEN_MS);
    } catch {
      onBroken();
    }
  });
}
