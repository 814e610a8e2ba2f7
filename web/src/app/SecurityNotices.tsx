import "./SecurityNotices.css";
import { useEffect, useState } from "preact/hooks";
import type { StoreApi } from "zustand/vanilla";
import { type SessionStore, sessionStore } from "../session/sessionStore";
import { Icon } from "../ui/icons";
import type { VaultState } from "../vault/localVault";
import { dismissVaultNotice, vaultState } from "../vault/vault";
import { KeyProblemNotice } from "./KeyProblemNotice";
import { type KeyRecoveryCalls, pageKeyRecoveryCalls } from "./keyRecovery";
import { useStore } from "./useStore";

export interface VaultNoticeSource {
  state: StoreApi<VaultState>;
  dismissNotice(): void;
}

const pageVault: VaultNoticeSource = { state: vaultState, dismissNotice: dismissVaultNotice };

export const KEYS_PUBLISHED_TEXT = "Cihaz anahtarları yayımlandı.";
const PUBLISHED_NOTE_MS = 5000;

/**
 * What the user must know about this device's secure data above the signed-in screens: the encrypted
 * store's one-time notice and keys that could not be used, with the ways out of that.
 */
export function SecurityNotices({
  store = sessionStore,
  vault = pageVault,
  calls = pageKeyRecoveryCalls,
}: {
  store?: SessionStore;
  vault?: VaultNoticeSource;
  calls?: KeyRecoveryCalls;
}) {
  const vaultNotice = useStore(vault.state, (state) => state.notice);
  const vaultLocked = useStore(vault.state, (state) => state.status === "locked");
  const keyProblem = useStore(store, (state) => state.keyProblem);
  const [published, setPublished] = useState(false);

  useEffect(() => {
    if (!published) return;
    const timer = setTimeout(() => setPublished(false), PUBLISHED_NOTE_MS);
    return () => clearTimeout(timer);
  }, [published]);

  if (!vaultNotice && !keyProblem && !published) return null;

  return (
    <section class="security-notices" aria-label="Güvenlik bildirimleri">
      {vaultNotice && (
        <div class="security-notice security-notice--info" role="status">
          <span class="security-notice-badge">
            <Icon name={vaultLocked ? "lock" : "shield"} size={20} />
          </span>
          <div class="security-notice-body">
            <p class="security-notice-title">Güvenli depo</p>
            <p class="security-notice-text">{vaultNotice}</p>
            <div class="security-notice-actions">
              <button
                type="button"
                class="security-button security-button--primary"
                onClick={() => vault.dismissNotice()}
              >
                Tamam
              </button>
            </div>
          </div>
        </div>
      )}
      {keyProblem && (
        <KeyProblemNotice
          problem={keyProblem}
          // A locked store cannot take a new identity either; only trying again can help.
          mayStartOver={!vaultLocked}
          store={store}
          calls={calls}
          onPublished={() => setPublished(true)}
        />
      )}
      {published && !keyProblem && (
        <div class="security-notice security-notice--done" role="status">
          <span class="security-notice-badge">
            <Icon name="check" size={20} />
          </span>
          <p class="security-notice-text">{KEYS_PUBLISHED_TEXT}</p>
        </div>
      )}
    </section>
  );
}
