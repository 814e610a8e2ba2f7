import "./placeholder.css";
import type { ComponentChildren } from "preact";
import { Icon, type IconName } from "./icons";

/** A calm card standing in for a screen that is not in the client yet. */
export function PlaceholderCard({
  icon,
  title,
  text,
  children,
}: {
  icon: IconName;
  title: string;
  text: string;
  children?: ComponentChildren;
}) {
  return (
    <main class="placeholder">
      <section class="placeholder-card" aria-labelledby="placeholder-title">
        <span class="placeholder-badge">
          <Icon name={icon} size={26} />
        </span>
        <h1 id="placeholder-title">{title}</h1>
        <p>{text}</p>
        {children}
      </section>
    </main>
  );
}
