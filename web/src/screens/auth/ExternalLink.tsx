import type { ComponentChildren } from "preact";
import { openExternal } from "../../api/hostBridge";
import { isDesktopHost } from "../../api/platform";
import { resolveServiceUrl } from "../../api/serviceUrl";

/** A page of the service's web site; inside the desktop host it opens in the user's browser. */
export function ExternalLink({ path, children }: { path: string; children: ComponentChildren }) {
  const href = resolveServiceUrl(path);
  const onClick = (event: MouseEvent) => {
    if (!isDesktopHost()) return;
    event.preventDefault();
    void openExternal(new URL(href, window.location.href).href);
  };
  return (
    <a href={href} target="_blank" rel="noopener noreferrer" onClick={onClick}>
      {children}
    </a>
  );
}
