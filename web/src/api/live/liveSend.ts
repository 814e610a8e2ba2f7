import type { Frame } from "./frameCodec";

type SendHook = (frame: Frame) => boolean;

let hook: SendHook | undefined;

/** Installs the page's one send hook; the returned function removes it (unless another replaced it). */
export function installLiveSend(send: SendHook): () => void {
  hook = send;
  return () => {
    if (hook === send) hook = undefined;
  };
}

/** Sends on the current live connection; false without one or when it could not send. */
export function liveSend(frame: Frame): boolean {
  return hook ? hook(frame) : false;
}

export const LIVE_SEND_RETRY_MS = 180;

/**
 * Tries `liveSend` at once and then every 180 ms: true on the first success, false once `stillWanted`
 * says no or `timeoutMs` has passed since the first try.
 */
export function liveSendWithin(
  frame: Frame,
  timeoutMs = 8000,
  stillWanted: () => boolean = () => true,
): Promise<boolean> {
  const started = Date.now();
  return new Promise((resolve) => {
    const attempt = () => {
      if (!stillWanted()) return resolve(false);
      if (liveSend(frame)) return resolve(true);
      if (Date.now() - started >= timeoutMs) return resolve(false);
      setTimeout(attempt, LIVE_SEND_RETRY_MS);
    };
    attempt();
  });
}
