/** Shown while the session store boots or the dictionaries load; without a spinner once start-up failed. */
export function BootView({ text, failed = false }: { text: string; failed?: boolean }) {
  return (
    <div class="boot-view" role="status" aria-live="polite">
      <img class="boot-mark" src="/icons/icon.svg" alt="" width="64" height="64" />
      <h1 class="boot-title">Zelk</h1>
      <p class="boot-text">{text}</p>
      {!failed && <div class="spinner" aria-hidden="true" />}
    </div>
  );
}
