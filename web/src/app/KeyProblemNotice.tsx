import { useRef, useState } from "preact/hooks";
import { useLanguage } from "../i18n/LanguageProvider";
import type { SessionStore } from "../session/sessionStore";
import { Icon } from "../ui/icons";
import { type KeyRecoveryCalls, retryKeyPublication, startWithNewIdentity } from "./keyRecovery";
import { NewIdentityDialog } from "./NewIdentityDialog";

const messageOf = (error: unknown, fallback: string) => (error instanceof Error && error.message) || fallback;

/** This device's keys could not be used: try again, or (after confirming) start over with new keys. */
export function KeyProblemNotice({
  problem,
  mayStartOver,
  store,
  calls,
  onPublished,
}: {
  problem: string;
  mayStartOver: boolean;
  store: SessionStore;
  calls: KeyRecoveryCalls;
  onPublished(): void;
}) {
  const { t } = useLanguage();
  const [retrying, setRetrying] = useState(false);
  const [outcome, setOutcome] = useState("");
  const [confirming, setConfirming] = useState(false);
  const [creating, setCreating] = useState(false);
  const [createError, setCreateError] = useState("");
  const startOverRef = useRef<HTMLButtonElement>(null);

  const retry = async () => {
    setRetrying(true);
    setOutcome("");
    try {
      const remaining = await retryKeyPublication(store, calls);
      if (remaining) setOutcome(t("security.stillUnusable"));
      else onPublished();
    } catch (error) {
      setOutcome(messageOf(error, t("security.stillUnusable")));
    } finally {
      setRetrying(false);
    }
  };

  const createIdentity = async () => {
    setCreating(true);
    setCreateError("");
    try {
      const remaining = await startWithNewIdentity(store, calls);
      if (remaining) {
        setCreateError(remaining);
        return;
      }
      setConfirming(false);
      onPublished();
    } catch (error) {
      setCreateError(messageOf(error, t("security.newIdentityFailed")));
    } finally {
      setCreating(false);
    }
  };

  const busy = retrying || creating;

  return (
    <>
      <div class="security-notice security-notice--warning" role="alert">
        <span class="security-notice-badge">
          <Icon name="alert" size={20} />
        </span>
        <div class="security-notice-body">
          <p class="security-notice-title">{t("security.keysTitle")}</p>
          <p class="security-notice-text">{problem}</p>
          {outcome && <p class="security-notice-outcome">{outcome}</p>}
          <div class="security-notice-actions">
            {mayStartOver && (
              <button
                ref={startOverRef}
                type="button"
                class="security-button"
                disabled={busy}
                onClick={() => {
                  setCreateError("");
                  setConfirming(true);
                }}
              >
                {t("security.startOver")}
              </button>
            )}
            <button
              type="button"
              class="security-button security-button--primary"
              disabled={busy}
              onClick={() => void retry()}
            >
              {retrying ? t("security.retrying") : t("security.retry")}
            </button>
          </div>
        </div>
      </div>
      {confirming && (
        <NewIdentityDialog
          busy={creating}
          error={createError}
          returnFocusRef={startOverRef}
          onConfirm={() => void createIdentity()}
          onCancel={() => setConfirming(false)}
        />
      )}
    </>
  );
}
