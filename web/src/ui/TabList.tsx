import type { ComponentChildren } from "preact";
import { tabIndexAfterKey } from "./tabKeys";

/** The ids that tie a tab list to the panel it controls. */
export const tabId = (idPrefix: string, option: string) => `${idPrefix}-tab-${option}`;
export const tabPanelId = (idPrefix: string) => `${idPrefix}-panel`;

function isRightToLeft(element: Element): boolean {
  return getComputedStyle(element).direction === "rtl";
}

/**
 * A row of tabs: one tab stop (the selected tab), arrow keys, Home and End move and select, and the
 * selected state is announced. The panel is rendered by the caller with `TabPanel`.
 */
export function TabList<T extends string>({
  idPrefix,
  label,
  options,
  selected,
  onSelect,
  class: className,
  tabClass,
  children,
}: {
  idPrefix: string;
  label: string;
  options: readonly T[];
  selected: T;
  onSelect(option: T): void;
  class: string;
  tabClass: string;
  children(option: T): ComponentChildren;
}) {
  const onKeyDown = (event: KeyboardEvent) => {
    const list = event.currentTarget as HTMLElement;
    const index = tabIndexAfterKey(event.key, options.indexOf(selected), options.length, isRightToLeft(list));
    const next = index === undefined ? undefined : options[index];
    if (next === undefined) return;
    event.preventDefault();
    onSelect(next);
    list.ownerDocument.getElementById(tabId(idPrefix, next))?.focus();
  };
  return (
    <div class={className} role="tablist" aria-label={label} onKeyDown={onKeyDown}>
      {options.map((option) => (
        <button
          key={option}
          id={tabId(idPrefix, option)}
          type="button"
          role="tab"
          class={tabClass}
          aria-selected={option === selected}
          aria-controls={tabPanelId(idPrefix)}
          tabIndex={option === selected ? 0 : -1}
          onClick={() => onSelect(option)}
        >
          {children(option)}
        </button>
      ))}
    </div>
  );
}

/** The panel of a tab list, named by its selected tab. */
export function TabPanel({
  idPrefix,
  selected,
  children,
}: {
  idPrefix: string;
  selected: string;
  children: ComponentChildren;
}) {
  return (
    <div
      class="tab-panel"
      role="tabpanel"
      id={tabPanelId(idPrefix)}
      aria-labelledby={tabId(idPrefix, selected)}
    >
      {children}
    </div>
  );
}
