/**
 * The text of the boot view and the screen fallback (`boot.session`). The one place to read it from the
 * language context once the dictionaries are in.
 */
export function useBootText(): string {
  return document.documentElement.lang === "tr" ? "Oturum açılıyor…" : "Signing in…";
}
