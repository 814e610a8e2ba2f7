// "GET /v1/locale": the service's guess of a visitor's language. The real service guesses from the network
// address; this stand-in reads the request's Accept-Language header instead.
import type { ServiceContext } from "./context";

const LANGUAGE_TAG = /^[A-Za-z]{1,8}(?:[-_][A-Za-z0-9]{1,8})*$/;

/** The most preferred language tag of an Accept-Language value (ties keep header order); "" for none. */
export function preferredLanguage(header: string | undefined): string {
  const ranked = (header ?? "")
    .split(",")
    .map((part, index) => {
      const [tag = "", ...parameters] = part.split(";").map((piece) => piece.trim());
      const quality = parameters.find((parameter) => /^q=/i.test(parameter));
      const q = quality === undefined ? 1 : Number(quality.slice(2));
      return { tag, q: Number.isFinite(q) ? q : 0, index };
    })
    .filter(({ tag, q }) => q > 0 && LANGUAGE_TAG.test(tag))
    .sort((a, b) => b.q - a.q || a.index - b.index);
  return ranked[0]?.tag ?? "";
}

export function registerLocale({ router }: ServiceContext): void {
  router.add("GET", "/v1/locale", (req) => {
    const header = req.headers["accept-language"];
    return { body: { language: preferredLanguage(Array.isArray(header) ? header[0] : header) } };
  });
}
