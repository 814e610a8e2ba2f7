import preact from "@preact/preset-vite";
import { defineConfig } from "vite";
import { languagePacksPlugin } from "./scripts/languagePacksPlugin.ts";

export default defineConfig({
  plugins: [preact(), languagePacksPlugin()],
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    // The host embeds every file; small ones stay files rather than inline data.
    assetsInlineLimit: 0,
  },
});
