import { join } from "node:path";
import type { Plugin } from "vite";
import {
  checkClientLanguages,
  packLanguageCodes,
  packsFileText,
  readLanguageSources,
} from "./languageSources.ts";

const PACKS_PATH = "i18n/packs.json";

const i18nDirOf = (srcDir: string | undefined) => (srcDir === undefined ? undefined : join(srcDir, "i18n"));

/** The build-time constant that tells the client which languages have a pack. */
export function packLanguagesDefine(srcDir?: string): Record<string, string> {
  return { __PACK_LANGUAGES__: JSON.stringify(packLanguageCodes(i18nDirOf(srcDir))) };
}

/**
 * Fails the build on any dictionary problem and emits the language-pack file (also served in development).
 * `srcDir` is the client's source tree, by default the real one.
 */
export function languagePacksPlugin(srcDir?: string): Plugin {
  const packsFile = () => packsFileText(readLanguageSources(i18nDirOf(srcDir)));
  return {
    name: "zelk-language-packs",
    config() {
      return { define: packLanguagesDefine(srcDir) };
    },
    buildStart() {
      const problems = checkClientLanguages(srcDir);
      if (problems.length > 0) {
        this.error(`dictionary check failed:\n${problems.slice(0, 50).join("\n")}`);
      }
    },
    generateBundle() {
      this.emitFile({ type: "asset", fileName: PACKS_PATH, source: packsFile() });
    },
    configureServer(server) {
      server.middlewares.use(`/${PACKS_PATH}`, (_req, res) => {
        res.setHeader("Content-Type", "application/json; charset=utf-8");
        res.end(packsFile());
      });
    },
  };
}
