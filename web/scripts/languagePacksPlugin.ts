import type { Plugin } from "vite";
import { checkClientLanguages, packsFileText, readLanguageSources } from "./languageSources.ts";

const PACKS_PATH = "i18n/packs.json";

/** Fails the build on any dictionary problem and emits the language-pack file (also served in development). */
export function languagePacksPlugin(): Plugin {
  return {
    name: "zelk-language-packs",
    buildStart() {
      const problems = checkClientLanguages();
      if (problems.length > 0) {
        this.error(`dictionary check failed:\n${problems.slice(0, 50).join("\n")}`);
      }
    },
    generateBundle() {
      this.emitFile({ type: "asset", fileName: PACKS_PATH, source: packsFileText(readLanguageSources()) });
    },
    configureServer(server) {
      server.middlewares.use(`/${PACKS_PATH}`, (_req, res) => {
        res.setHeader("Content-Type", "application/json; charset=utf-8");
        res.end(packsFileText(readLanguageSources()));
      });
    },
  };
}
