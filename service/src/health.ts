import type { ServiceContext } from "./context";

export function registerHealth({ router }: ServiceContext): void {
  router.add("GET", "/healthz", () => ({ body: { ok: true } }));
  router.add("GET", "/readyz", () => ({ body: { ok: true } }));
}
