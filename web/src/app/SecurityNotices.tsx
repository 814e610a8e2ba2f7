import { useEffect, useState } from "preact/hooks";
import type { StoreApi } from "zustand/vanilla";
import type { SessionStore } from "../session/sessionStore";
import { useStore } from "../ui/useStore";
import type { VaultState } from "../vault/localVault";
import { dismissVaultNotice, vaultState } from "../vault/vault";
import { type KeyRecoveryCalls, pageKeyRecoveryCalls } from "./keyRecovery";
import type { SecurityNoticeStack } from "./SecurityNoticeStack";

export interface VaultNoticeSource {
  state: StoreApi<VaultState>;
  dismissNotice(): void;
}

const pageVault = (): VaultNoticeSource => ({ state: vaultState(), dismissNotice: dismissVaultNotice });

const PUBLISHED_NOTE_MS = 5000;

type Stack = typeof SecurityNoticeStack;
let loadedStack: Stack | undefined;
let loadingStack: Promise<Stack> | undefined;

// Most starts have nothing to tell: the cards and their dialog load only when there is.
function loadStack(): Promise<Stack> {
  loadingStack ??= import("./SecurityNoticeStack").then(
    (module) => {
      loadedStack = module.SecurityNoticeStack;
      return loadedStack;
    },
    (error: unknown) => {
      loadingStack = undefined; // a failed chunk load may succeed on the next change
      throw error;
    },
  );
  return loadingStack;
}

/**
 * What the user must know about this device's secure data, above the signed-in screens: the encrypted
 * store's one-time notice and keys that could not be used, with the ways out of that.
 */
export function SecurityNotices({
  store,
  vault = pageVault(),
  calls = pageKeyRecoveryCalls,
}: {
  store: SessionStore;
  vault?: VaultNoticeSource;
  calls?: KeyRecoveryCalls;
}) {
  const vaultNotice = useStore(vault.state, (state) => state.notice);
  const vaultLocked = useStore(vault.state, (state) => state.status === "locked");
  const keyProblem = useStore(store, (state) => state.keyProblem);
  const [published, setPublished] = useState(false);
  const [Loaded, setLoaded] = useState<Stack | undefined>(() => loadedStack);
  const wanted = Boolean(vaultNotice || keyProblem || published);

  useEffect(() => {
    if (!wanted || Loaded) return;
    let live = true;
    loadStack().then(
      (stack) => live && setLoaded(() => stack),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [wanted, Loaded]);

  useEffect(() => {
    if (!published) return;
    const timer = setTimeout(() => setPublished(false), PUBLISHED_NOTE_MS);
    return () => clearTimeout(timer);
  }, [published]);

  if (!wanted || !Loaded) return null;
  return (
    <Loaded
      vaultNotice={vaultNotice}
      vaultLocked={vaultLocked}
      keyProblem={keyProblem}
      published={published}
      onDismissVaultNotice={() => vault.dismissNotice()}
      onPublished={() => setPublished(true)}
      store={store}
      calls={calls}
    />
  );
}
