import preact from "@preact/preset-vite";
import { defineConfig } from "vitest/config";
import { packLanguagesDefine } from "./scripts/languagePacksPlugin.ts";

export default defineConfig({
  plugins: [preact()],
  define: packLanguagesDefine(),
  test: {
    environment: "happy-dom",
    include: ["src/**/*.test.{ts,tsx}", "scripts/**/*.test.ts"],
    setupFiles: ["fake-indexeddb/auto", "./src/i18n/builtInDictionaries.setup.ts"],
  },
});
