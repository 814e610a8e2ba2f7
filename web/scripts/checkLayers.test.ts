import { describe, expect, it } from "vitest";
import { importsOf, layerProblems } from "./checkLayers.mjs";

describe("layerProblems", () => {
  it.each([
    [
      "a screen importing the app",
      { "screens/A.tsx": 'import { x } from "../app/routes";', "app/routes.ts": "" },
      1,
    ],
    ["a nested screen importing the app", { "screens/auth/A.tsx": 'import { x } from "../../app/x";' }, 1],
    [
      "a store importing a type from the app",
      { "session/s.ts": 'import type { R } from "../app/routes";' },
      1,
    ],
    ["a lazy import upward", { "crypto/a/x.ts": 'const m = await import("../../session/postSignIn");' }, 1],
    [
      "a re-export from above",
      { "vault/index.ts": 'export { t } from "../i18n/translate";\nexport * from "../lib/kt";' },
      1,
    ],
    ["the key log importing the session", { "lib/kt/x.ts": 'import { s } from "../../session";' }, 1],
    ["a folder outside the order", { "chat/x.ts": 'import { a } from "../api/request";' }, 1],
    [
      "the app importing everything below",
      { "app/x.ts": 'import "../screens/A";\nimport { c } from "../config";' },
      0,
    ],
    ["the entry importing the app", { "main.tsx": 'import { AppRoot } from "./app/AppRoot";' }, 0],
    ["crypto and the key log as peers", { "crypto/a/x.ts": 'import { v } from "../../lib/kt";' }, 0],
    ["a package import", { "config.ts": 'import { create } from "zustand";' }, 0],
    ["an upward import in a comment", { "ui/x.ts": '// from "../app/routes"\n/* import "../app/x" */' }, 0],
  ])("%s", (_name, files, count) => {
    expect(layerProblems(files)).toHaveLength(count);
  });

  it("names the file, both layers and the imported module", () => {
    expect(
      layerProblems({ "i18n/LanguageProvider.tsx": 'import { useStore } from "../app/useStore";' }),
    ).toEqual(["i18n/LanguageProvider.tsx: i18n imports app above it (app/useStore)"]);
  });

  it("finds sibling folders of one layer that import each other, through a folder's index", () => {
    const files = {
      "crypto/envelope/index.ts": 'import { legacy } from "../seal";',
      "crypto/seal/index.ts": 'export { x } from "./x";',
      "crypto/seal/x.ts": 'import type { T } from "../envelope/types";',
      "crypto/envelope/types.ts": "",
    };
    expect(layerProblems(files)).toEqual([
      "folders import each other: crypto/envelope -> crypto/seal -> crypto/envelope (crypto/envelope/index.ts, crypto/seal/x.ts)",
    ]);
    expect(layerProblems({ ...files, "crypto/envelope/index.ts": "" })).toEqual([]);
  });

  it("lets a folder and its own sub-folders import each other", () => {
    const files = {
      "lib/kt/checkBinding.test.ts": 'import { fake } from "./testing/fakeKtLog";',
      "lib/kt/testing/fakeKtLog.ts": 'import { leafHash } from "../merkle";',
      "lib/kt/merkle.ts": "",
    };
    expect(layerProblems(files)).toEqual([]);
  });
});

describe("importsOf", () => {
  it("reads every form of relative import and drops query suffixes", () => {
    const text = [
      'import "./side.css";',
      'import a, { b } from "../a";',
      "import {\n  c,\n} from './c';",
      'export { d } from "./d/index";',
      'const e = () => import("../../e");',
      'import Worker from "./sealWorker?worker";',
      'import { create } from "zustand";',
    ].join("\n");
    expect(importsOf("vault/x/y.ts", text)).toEqual([
      "vault/x/side.css",
      "vault/a",
      "vault/x/c",
      "vault/x/d/index",
      "e",
      "vault/x/sealWorker",
    ]);
  });
});
