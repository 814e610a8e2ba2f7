import { useEffect, useState } from "preact/hooks";

export const OFFLINE_BANNER_DELAY_MS = 5000;

/**
 * Whether to show the offline banner: only after 5 s without a connection while the page is visible. It
 * goes at once when the connection opens or the page is hidden; every visibility change restarts the wait.
 */
export function useOfflineBanner(connected: boolean, doc: Document = document): boolean {
  const [shown, setShown] = useState(false);
  const [visibilityChanges, setVisibilityChanges] = useState(0);

  useEffect(() => {
    const changed = () => setVisibilityChanges((count) => count + 1);
    doc.addEventListener("visibilitychange", changed);
    return () => doc.removeEventListener("visibilitychange", changed);
  }, [doc]);

  useEffect(() => {
    setShown(false);
    if (connected || doc.visibilityState !== "visible") return;
    const timer = setTimeout(() => setShown(true), OFFLINE_BANNER_DELAY_MS);
    return () => clearTimeout(timer);
  }, [connected, visibilityChanges, doc]);

  return shown && !connected;
}
