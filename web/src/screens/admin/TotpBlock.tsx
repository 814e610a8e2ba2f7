import { useEffect, useState } from "preact/hooks";
import { friendlyErrorText } from "../../api/errors";
import { withTimeLimit } from "../../api/timeLimit";
import { useLanguage } from "../../i18n/LanguageProvider";
import { qrDataUrl } from "../../ui/icons";
import type { ConsoleApi } from "./consoleApi";

interface Setup {
  secret: string;
  qr: string;
}

/** The administrator's own two-step verification: shown once its state is known. */
export function TotpBlock({ api }: { api: ConsoleApi }) {
  const { t } = useLanguage();
  const [enabled, setEnabled] = useState<boolean | null>(null);
  const [setup, setSetup] = useState<Setup | null>(null);
  const [code, setCode] = useState("");
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState("");

  useEffect(() => {
    let live = true;
    withTimeLimit((signal) => api.adminTotpStatus(signal)).then(
      (status) => live && setEnabled(status.enabled === true),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [api]);

  if (enabled === null) return null;

  const startSetup = async () => {
    setBusy(true);
    setMessage("");
    try {
      const reply = await withTimeLimit(() => api.adminTotpSetup());
      setSetup({ secret: reply.secret, qr: await qrDataUrl(reply.uri, { width: 180, margin: 1 }) });
    } catch (error) {
      setMessage(friendlyErrorText(error, t("admin.totp.setupFailed")));
    } finally {
      setBusy(false);
    }
  };

  const confirm = async (turnOn: boolean) => {
    setBusy(true);
    setMessage("");
    try {
      const reply = await withTimeLimit(() =>
        turnOn ? api.adminTotpEnable(code) : api.adminTotpDisable(code),
      );
      setEnabled(reply.enabled === true);
      setSetup(null);
      setCode("");
      setMessage(reply.enabled ? t("admin.totp.enabled") : t("admin.totp.disabled"));
    } catch (error) {
      setMessage(friendlyErrorText(error, t("admin.totp.codeFailed")));
    } finally {
      setBusy(false);
    }
  };

  const codeInput = (
    <input
      aria-label={t("admin.totp.code")}
      placeholder={t("admin.totp.code")}
      inputMode="numeric"
      autocomplete="one-time-code"
      value={code}
      onInput={(event) =>
        setCode((event.currentTarget as HTMLInputElement).value.replace(/\D/g, "").slice(0, 6))
      }
    />
  );

  return (
    <section class="desk-totp" aria-labelledby="desk-totp-title">
      <h2 id="desk-totp-title" class="desk-small-heading">
        {t("admin.totp.title")}
      </h2>
      {!enabled && !setup && (
        <button type="button" class="desk-chip" onClick={() => void startSetup()} disabled={busy}>
          {t("admin.totp.turnOn")}
        </button>
      )}
      {setup && (
        <>
          <img src={setup.qr} width={180} height={180} alt={t("admin.totp.qrAlt")} />
          <p class="desk-hint">{t("admin.totp.hint", { secret: setup.secret })}</p>
        </>
      )}
      {(setup || enabled) && (
        <div class="desk-form">
          {codeInput}
          <button
            type="button"
            class="desk-chip"
            disabled={busy || code.length !== 6}
            onClick={() => void confirm(!!setup)}
          >
            {setup ? t("admin.totp.enable") : t("admin.totp.disable")}
          </button>
        </div>
      )}
      <p role="status" class="desk-hint">
        {message}
      </p>
    </section>
  );
}
