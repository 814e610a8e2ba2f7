// The client's icon set (monochrome 24×24 outline icons in the current text colour) and the QR encoder.

const circle = (cx: number, cy: number, r: number) =>
  `M${cx - r} ${cy}a${r} ${r} 0 1 0 ${2 * r} 0a${r} ${r} 0 1 0 ${-2 * r} 0`;

const ICON_PATHS = {
  alert: "M12 3.5l9 16.5H3z M12 10v4 M12 17h.01",
  archive: "M3.5 5h17v4h-17z M5 9v10h14V9 M10 13h4",
  attach:
    "M20 11.5l-7.8 7.8a5 5 0 0 1-7.1-7.1l8.5-8.5a3.3 3.3 0 0 1 4.7 4.7l-8.5 8.5a1.7 1.7 0 0 1-2.4-2.4l7.8-7.8",
  back: "M15 5l-7 7 7 7",
  bell: "M6 16v-5a6 6 0 0 1 12 0v5l1.5 2h-15z M10 20.5a2 2 0 0 0 4 0",
  calls: "M5 4h3l1.5 4-2 1.5a11 11 0 0 0 7 7l1.5-2 4 1.5v3a2 2 0 0 1-2 2A16 16 0 0 1 3 6a2 2 0 0 1 2-2z",
  camera: `M3 8.5a2 2 0 0 1 2-2h2.5l2-2.5h5l2 2.5H19a2 2 0 0 1 2 2V18a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z ${circle(12, 13, 3.5)}`,
  chat: "M4 6a2.5 2.5 0 0 1 2.5-2.5h11A2.5 2.5 0 0 1 20 6v7.5a2.5 2.5 0 0 1-2.5 2.5H10l-4 4v-4.1A2.5 2.5 0 0 1 4 13.5z",
  check: "M5 12.5l4.5 4.5L19 7",
  checks: "M2.5 12.5L7 17l9.5-10 M12 16l1 1 9-10",
  chevron: "M9 5l7 7-7 7",
  close: "M6 6l12 12 M18 6L6 18",
  copy: "M9 9h11v11H9z M5 15H4V4h11v1",
  download: "M12 4v11 M7.5 10.5L12 15l4.5-4.5 M5 19.5h14",
  edit: "M4 20h4L19 9l-4-4L4 16z M13.5 6.5l4 4",
  file: "M6 3h8l5 5v13H6z M14 3v5h5",
  image: `M4 6a2 2 0 0 1 2-2h12a2 2 0 0 1 2 2v12a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2z M4 16l5-5 4 4 2-2 5 5 ${circle(15.5, 8.5, 1.5)}`,
  info: `${circle(12, 12, 9)} M12 11v5 M12 8h.01`,
  link: "M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1 M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1-1",
  location: `M12 21s-6.5-6-6.5-11a6.5 6.5 0 0 1 13 0c0 5-6.5 11-6.5 11z ${circle(12, 10, 2.5)}`,
  lock: "M5 12a1 1 0 0 1 1-1h12a1 1 0 0 1 1 1v8a1 1 0 0 1-1 1H6a1 1 0 0 1-1-1z M8.5 11V8a3.5 3.5 0 0 1 7 0v3",
  logout: "M10 4H6a1 1 0 0 0-1 1v14a1 1 0 0 0 1 1h4 M15 8l4 4-4 4 M19 12H9",
  mic: "M9 6a3 3 0 0 1 6 0v5a3 3 0 0 1-6 0z M5.5 11a6.5 6.5 0 0 0 13 0 M12 17.5V21",
  moon: "M20 14.5A8 8 0 1 1 9.5 4a6.5 6.5 0 0 0 10.5 10.5z",
  more: "M12 5h.01 M12 12h.01 M12 19h.01",
  pause: "M8 5v14 M16 5v14",
  people: `${circle(12, 8, 4)} M4 20a8 8 0 0 1 16 0`,
  play: "M7 4.5v15l12-7.5z",
  plus: "M12 5v14 M5 12h14",
  qr: "M4 4h6v6H4z M14 4h6v6h-6z M4 14h6v6H4z M14 14h2v2h-2z M18 18h2v2h-2z M14 19h2 M19 14h1",
  reply: "M9 7l-5 5 5 5 M4 12h10a6 6 0 0 1 6 6",
  search: `${circle(11, 11, 6.5)} M16 16l4 4`,
  send: "M4 12L20 4l-6 16-3-7z M11 13l9-9",
  settings: "M4 7h10 M18 7h2 M4 17h4 M12 17h8 M16 5v4 M10 15v4",
  share: "M12 15V4 M7.5 8.5L12 4l4.5 4.5 M5 13v6a1 1 0 0 0 1 1h12a1 1 0 0 0 1-1v-6",
  shield: "M12 3l7 3v5c0 4.5-3 8-7 10-4-2-7-5.5-7-10V6z",
  smile: `${circle(12, 12, 9)} M8.5 14.5a4.5 4.5 0 0 0 7 0 M9 9.5h.01 M15 9.5h.01`,
  star: "M12 3.5l2.6 5.3 5.9.9-4.3 4.1 1 5.8-5.2-2.7-5.2 2.7 1-5.8-4.3-4.1 5.9-.9z",
  status: `${circle(12, 12, 9)} ${circle(12, 12, 4)}`,
  sun: `${circle(12, 12, 4)} M12 2v2 M12 20v2 M4.9 4.9l1.4 1.4 M17.7 17.7l1.4 1.4 M2 12h2 M20 12h2 M4.9 19.1l1.4-1.4 M17.7 6.3l1.4-1.4`,
  trash: "M4 7h16 M9 7V4h6v3 M6 7l1 13h10l1-13",
  users: `${circle(9, 8, 3.5)} M2.5 20a6.5 6.5 0 0 1 13 0 M15.5 4.6a3.5 3.5 0 0 1 0 6.8 M18 14.2a6.5 6.5 0 0 1 3.5 5.8`,
  video: "M3 7a2 2 0 0 1 2-2h9a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z M16 10l5-3v10l-5-3",
} as const;

export type IconName = keyof typeof ICON_PATHS;
export const ICON_NAMES = Object.keys(ICON_PATHS) as IconName[];

export function Icon({
  name,
  size = 22,
  class: className,
}: {
  name: IconName;
  size?: number;
  class?: string;
}) {
  return (
    <svg
      class={className ? `icon ${className}` : "icon"}
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      stroke-width="1.8"
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      <path d={ICON_PATHS[name]} />
    </svg>
  );
}

export interface QrOptions {
  width?: number;
  margin?: number;
  color?: { dark?: string; light?: string };
}

type QrEncoder = typeof import("qrcode");
let encoder: Promise<QrEncoder> | undefined;

/** A PNG data URL of the text's QR code; the encoder loads on first use. */
export async function qrDataUrl(text: string, options: QrOptions = {}): Promise<string> {
  encoder ??= import("qrcode").then(
    (module) => ((module as { default?: QrEncoder }).default ?? module) as QrEncoder,
    (error: unknown) => {
      encoder = undefined; // a failed chunk load may succeed on the next use
      throw error;
    },
  );
  return (await encoder).toDataURL(text, options);
}
