/** Shown while the session store boots and while a screen module loads. */
export function BootView({ text }: { text: string }) {
  return (
    <div class="boot-view" role="status" aria-live="polite">
      <div class="spinner" aria-hidden="true" />
      <h1 class="boot-title">Zelk</h1>
      <p class="boot-text">{text}</p>
    </div>
  );
}
