import type { RefObject } from "preact";
import { useEffect, useRef } from "preact/hooks";

export interface ModalDialogOptions {
  active?: boolean;
  initialFocusRef?: RefObject<HTMLElement | null>;
  returnFocusRef?: RefObject<HTMLElement | null>;
  onEscape?: () => void;
}

const FOCUSABLE = [
  "a[href]",
  "button:not([disabled])",
  "input:not([disabled])",
  "select:not([disabled])",
  "textarea:not([disabled])",
  "audio[controls]",
  "video[controls]",
  "[contenteditable='true']",
  "[tabindex]:not([tabindex='-1'])",
].join(",");

function isShown(element: HTMLElement): boolean {
  if (element.closest("[inert]") || element.getAttribute("aria-hidden") === "true") return false;
  const style = getComputedStyle(element);
  return style.display !== "none" && style.visibility !== "hidden" && element.getClientRects().length > 0;
}

export function focusableElements(container: HTMLElement): HTMLElement[] {
  return [...container.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(isShown);
}

interface HiddenSibling {
  element: Element;
  ariaHidden: string | null;
  wasInert: boolean;
}

/** Hides everything beside the dialog, level by level up to the root, from assistive technology and input. */
function makeSiblingsInert(container: HTMLElement): HiddenSibling[] {
  const stop = container.ownerDocument.getElementById("root") ?? container.ownerDocument.body;
  const hidden: HiddenSibling[] = [];
  let node: Element = container;
  while (node !== stop && node.parentElement) {
    for (const sibling of node.parentElement.children) {
      if (sibling === node) continue;
      hidden.push({
        element: sibling,
        ariaHidden: sibling.getAttribute("aria-hidden"),
        wasInert: sibling.hasAttribute("inert"),
      });
      sibling.setAttribute("aria-hidden", "true");
      sibling.setAttribute("inert", "");
    }
    node = node.parentElement;
  }
  return hidden;
}

function restoreSiblings(hidden: HiddenSibling[]): void {
  for (const { element, ariaHidden, wasInert } of [...hidden].reverse()) {
    if (ariaHidden === null) element.removeAttribute("aria-hidden");
    else element.setAttribute("aria-hidden", ariaHidden);
    if (!wasInert) element.removeAttribute("inert");
  }
}

function isUsable(element: HTMLElement | null | undefined): element is HTMLElement {
  return !!element && !(element as HTMLButtonElement).disabled;
}

/**
 * Focus handling of every modal dialog and sheet: the rest of the page turns inert, focus moves in and is
 * trapped, Escape closes, and focus returns where it came from.
 */
export function useModalDialog(
  containerRef: RefObject<HTMLElement | null>,
  { active = true, initialFocusRef, returnFocusRef, onEscape }: ModalDialogOptions = {},
): void {
  const onEscapeRef = useRef(onEscape);
  onEscapeRef.current = onEscape;

  useEffect(() => {
    const container = containerRef.current;
    if (!active || !container) return;
    const doc = container.ownerDocument;
    const returnTo = returnFocusRef?.current ?? (doc.activeElement as HTMLElement | null);
    const hidden = makeSiblingsInert(container);

    const initial = initialFocusRef?.current;
    const first = isUsable(initial) ? initial : (focusableElements(container)[0] ?? container);
    if (first === container && !container.hasAttribute("tabindex")) container.setAttribute("tabindex", "-1");
    first.focus({ preventScroll: true });

    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape" && onEscapeRef.current) {
        event.preventDefault();
        event.stopPropagation();
        onEscapeRef.current();
        return;
      }
      if (event.key !== "Tab") return;
      const items = focusableElements(container);
      if (items.length === 0) {
        event.preventDefault();
        container.focus({ preventScroll: true });
        return;
      }
      const index = items.indexOf(doc.activeElement as HTMLElement);
      const last = items.length - 1;
      let target: HTMLElement | undefined;
      if (index === -1) target = event.shiftKey ? items[last] : items[0];
      else if (items.length === 1) target = items[0];
      else if (event.shiftKey && index === 0) target = items[last];
      else if (!event.shiftKey && index === last) target = items[0];
      if (!target) return;
      event.preventDefault();
      target.focus({ preventScroll: true });
    };
    doc.addEventListener("keydown", onKeyDown, true);

    return () => {
      doc.removeEventListener("keydown", onKeyDown, true);
      restoreSiblings(hidden);
      const view = doc.defaultView;
      const giveBack = () => {
        if (returnTo?.isConnected && !returnTo.closest("[inert]")) returnTo.focus({ preventScroll: true });
      };
      if (view) view.requestAnimationFrame(giveBack);
      else giveBack();
    };
  }, [active, containerRef, initialFocusRef, returnFocusRef]);
}
