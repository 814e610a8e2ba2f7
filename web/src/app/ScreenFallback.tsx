import { useBootText } from "./bootText";

/** Stands in for a screen while its module loads. */
export function ScreenFallback() {
  return (
    <div class="screen-fallback" role="status" aria-live="polite">
      <div class="spinner" aria-hidden="true" />
      <p class="boot-text">{useBootText()}</p>
    </div>
  );
}
