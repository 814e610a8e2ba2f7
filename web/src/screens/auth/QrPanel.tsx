import { useEffect, useRef, useState } from "preact/hooks";
import { errorText } from "../../i18n/errorTexts";
import { useLanguage } from "../../i18n/LanguageProvider";
import { deviceIdentityFields } from "../../session/deviceIdentity";
import {
  createLinkCode,
  type LinkCode,
  type LinkStatus,
  linkReplyTrusted,
  pollLinkCode,
} from "../../session/deviceLink";
import { type Session, storeSession } from "../../session/sessionRecord";
import type { SessionStore } from "../../session/sessionStore";
import { qrDataUrl } from "../../ui/icons";

const FIRST_POLL_MS = 1200;
const NEXT_POLL_MS = 1500;
const QR_OPTIONS = { width: 240, margin: 1, color: { dark: "#111b21", light: "#ffffff" } };

type Hint = "hint" | "expired";

function approvedSession(reply: LinkStatus): Session | null {
  if (reply.status !== "approved") return null;
  const { access_token, refresh_token, user, device_id } = reply;
  if (!access_token || !refresh_token || !user || !device_id) return null;
  return { access_token, refresh_token, user, device_id };
}

/** Sign-in by a QR code that a signed-in device of the account scans and approves. */
export function QrPanel({ store }: { store: SessionStore }) {
  const { t } = useLanguage();
  const [image, setImage] = useState("");
  const [hint, setHint] = useState<Hint>("hint");
  const [error, setError] = useState("");
  const [generation, setGeneration] = useState(0);
  // Read when a failure is shown: a language switch must not replace the code.
  const tRef = useRef(t);
  tRef.current = t;

  useEffect(() => {
    let live = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const renew = () => {
      if (live) setGeneration((n) => n + 1);
    };
    const poll = async (link: LinkCode) => {
      const codeKey = link.identity_pubkey;
      let reply: LinkStatus;
      try {
        reply = await pollLinkCode(link);
      } catch {
        // The code expired or was used: a fresh one replaces it.
        if (!live) return;
        setHint("expired");
        return renew();
      }
      if (!live) return;
      const session = approvedSession(reply);
      if (!session) {
        timer = setTimeout(() => void poll(link), NEXT_POLL_MS);
        return;
      }
      const currentKey = await deviceIdentityFields().then(
        (fields) => fields.identity_pubkey,
        () => "",
      );
      if (!live) return;
      if (!linkReplyTrusted(reply, codeKey) || currentKey !== codeKey) {
        setImage("");
        setError(tRef.current("qr.deviceKeyMismatch"));
        return;
      }
      storeSession(session);
      store.getState().applySession(session);
    };

    setImage("");
    setError("");
    createLinkCode()
      .then(async (link) => {
        const url = await qrDataUrl(link.payload, QR_OPTIONS);
        if (!live) return;
        setImage(url);
        timer = setTimeout(() => void poll(link), FIRST_POLL_MS);
      })
      .catch((failure: unknown) => {
        if (!live) return;
        setError(errorText(failure, tRef.current, "qr.err"));
      });
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [generation, store]);

  return (
    <div class="qr-panel">
      <div class="qr-frame">
        {image ? (
          <img class="qr-image" src={image} alt={t("qr.alt")} width={220} height={220} />
        ) : (
          <div class="qr-placeholder" aria-live="polite">
            {!error && <span class="spinner" aria-hidden="true" />}
            {!error && <span>{t("qr.ready")}</span>}
          </div>
        )}
      </div>
      {error ? (
        <p class="auth-error" role="alert">
          {error}
        </p>
      ) : (
        <p class="auth-hint qr-hint">{hint === "expired" ? t("qr.expired") : t("qr.hint")}</p>
      )}
      <button
        type="button"
        class="auth-secondary"
        onClick={() => {
          setHint("hint");
          setGeneration((n) => n + 1);
        }}
      >
        {t("qr.refresh")}
      </button>
    </div>
  );
}
