/** The default-secret preference in plain browser storage (the account slot's namespace). */
export const DEFAULT_SECRET_KEY = "zelk.pref.defaultSecret";

export type ChatType = "secret" | "direct";

export interface PreferenceStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export interface ChatPartner {
  id: string;
  identity_pubkey?: string | null;
}

export interface ExistingChat {
  type: string;
  peer?: { id: string } | null;
}

/** "0" means off; anything else, absent, or an unreadable storage means on. */
export function readDefaultSecret(storage: PreferenceStorage | undefined): boolean {
  try {
    return storage?.getItem(DEFAULT_SECRET_KEY) !== "0";
  } catch {
    return true;
  }
}

/** Mirrors the account's `default_secret_chats` from a privacy record; anything but a boolean is ignored. */
export function mirrorDefaultSecret(privacy: unknown, storage: PreferenceStorage | undefined): void {
  const value = (privacy as { default_secret_chats?: unknown } | null | undefined)?.default_secret_chats;
  if (typeof value !== "boolean") return;
  try {
    storage?.setItem(DEFAULT_SECRET_KEY, value ? "1" : "0");
  } catch {
    // A preference that cannot be stored keeps its previous value.
  }
}

/** The type of a new chat with `user`: an existing chat wins, else the preference when the user has a key. */
export function chooseChatType(
  user: ChatPartner,
  existing: readonly ExistingChat[],
  preferSecret: boolean,
): ChatType {
  const withUser = (type: ChatType) =>
    existing.some((chat) => chat.type === type && chat.peer?.id === user.id);
  if (withUser("secret")) return "secret";
  if (withUser("direct")) return "direct";
  return preferSecret && user.identity_pubkey ? "secret" : "direct";
}
