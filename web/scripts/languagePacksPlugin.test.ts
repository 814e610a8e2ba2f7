import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { languagePacksPlugin } from "./languagePacksPlugin";

type Dictionary = Record<string, unknown>;

let srcDir: string | undefined;
afterEach(() => {
  if (srcDir) rmSync(srcDir, { recursive: true, force: true });
  srcDir = undefined;
});

/** A client source tree on disk with the given packs, as the build reads it. */
function sourceTree(packs: Record<string, Dictionary>): string {
  srcDir = mkdtempSync(join(tmpdir(), "language-packs-"));
  const i18n = join(srcDir, "i18n");
  mkdirSync(join(i18n, "dictionaries"), { recursive: true });
  mkdirSync(join(i18n, "packs"));
  const write = (path: string, value: unknown) => writeFileSync(join(i18n, path), JSON.stringify(value));
  write("dictionaries/en.base.json", { "a.x": "Wait {seconds} s", "a.y": "Yes" });
  write("dictionaries/tr.base.json", { "a.x": "{seconds} sn bekleyin", "a.y": "Evet" });
  write("dictionaries/en.overlay.json", { "b.z": "New" });
  write("dictionaries/tr.overlay.json", { "b.z": "Yeni" });
  write("requiredKeys.json", { a: ["x", "y"], b: ["z"] });
  for (const [code, pack] of Object.entries(packs)) write(`packs/${code}.json`, pack);
  writeFileSync(join(srcDir, "Screen.tsx"), 'export const text = (t) => t("a.y");\n');
  return srcDir;
}

const german = { "a.x": "{seconds} s warten", "a.y": "Ja" };

/** Runs the plugin's start of a build; resolves with the error it raised, if any. */
function buildStartError(dir: string): string | undefined {
  const hook = languagePacksPlugin(dir).buildStart as (this: unknown) => void;
  try {
    hook.call({
      error(message: string) {
        throw new Error(message);
      },
    });
    return undefined;
  } catch (error) {
    return (error as Error).message;
  }
}

describe("the build's language-pack check", () => {
  it("passes complete packs and tells the client which languages have one", () => {
    const dir = sourceTree({ de: german, fr: { "a.x": "Attendez {seconds} s", "a.y": "Oui" } });
    expect(buildStartError(dir)).toBeUndefined();
    const config = languagePacksPlugin(dir).config as () => { define: Record<string, string> };
    expect(JSON.parse(config().define.__PACK_LANGUAGES__ as string)).toEqual(["de", "fr"]);
  });

  it.each<[string, Dictionary, RegExp]>([
    ["a pack without a key", { "a.x": german["a.x"] }, /pack de: "a\.y" is missing/],
    ["a pack with an empty text", { ...german, "a.y": "" }, /pack de: "a\.y" is missing/],
    ["a pack with a renamed placeholder", { ...german, "a.x": "{sekunden} s warten" }, /pack de "a\.x"/],
    ["a pack that lost a placeholder", { ...german, "a.x": "Kurz warten" }, /pack de "a\.x"/],
    ["a pack with a text that is not a string", { ...german, "a.y": 1 }, /pack de: "a\.y" is not a text/],
  ])("fails on %s", (_, pack, problem) => {
    expect(buildStartError(sourceTree({ de: pack }))).toMatch(problem);
  });
});
