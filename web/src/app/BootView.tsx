/** Shown while the session store boots. */
export function BootView({ text }: { text: string }) {
  return (
    <div class="boot-view" role="status" aria-live="polite">
      <img class="boot-mark" src="/icons/icon.svg" alt="" width="64" height="64" />
      <h1 class="boot-title">Zelk</h1>
      <p class="boot-text">{text}</p>
      <div class="spinner" aria-hidden="true" />
    </div>
  );
}
