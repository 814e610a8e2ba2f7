import { afterEach, describe, expect, it, vi } from "vitest";
import { notifyIncomingCall, openExternal } from "./hostBridge";
import { detectPlatform, deviceLabel, foldForSearch, platformDisplayName } from "./platform";

const LINUX = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)";
const ANDROID = "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 Chrome/126 Mobile";
const MAC = "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15";
const IPHONE = "Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X) AppleWebKit/605.1.15";
const WINDOWS = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Chrome/126";

describe("platform", () => {
  it.each([
    [LINUX, true, "linux", "Linux Zelk"],
    [LINUX, false, "web", "Web Zelk"],
    [MAC, true, "macos", "macOS Zelk"],
    [ANDROID, true, "windows", "Windows Zelk"],
    [WINDOWS, true, "windows", "Windows Zelk"],
    [IPHONE, false, "ios", "iOS Zelk"],
    [ANDROID, false, "android", "Android Zelk"],
  ])("%s inside the host: %s → %s", (agent, desktop, platform, label) => {
    const detected = detectPlatform(agent, desktop);
    expect(detected).toBe(platform);
    expect(deviceLabel(detected)).toBe(label);
  });

  it.each([
    ["ios", "iPhone"],
    ["macos", "Mac"],
    ["linux", "Linux"],
    ["web", "Web"],
    ["toString", "Web"],
    [undefined, "Web"],
  ])("shows the platform %s as %s", (platform, name) => {
    expect(platformDisplayName(platform)).toBe(name);
  });

  it("folds Turkish dotted and dotless i together", () => {
    const folded = ["İstanbul", "ISTANBUL", "ıstanbul", "istanbul"].map(foldForSearch);
    expect(new Set(folded)).toEqual(new Set(["istanbul"]));
  });
});

describe("host services", () => {
  afterEach(() => {
    delete (globalThis as Record<string, unknown>).__zelkHost;
  });

  function installBridge(invoke: (command: string, args: unknown) => Promise<unknown>) {
    const spy = vi.fn(invoke);
    (globalThis as Record<string, unknown>).__zelkHost = { invoke: spy };
    return spy;
  }

  it("hands only http and https links to the host", async () => {
    const invoke = installBridge(async () => null);
    for (const refused of ["file:///etc/passwd", "javascript:alert(1)", "mailto:a@b.c", "not a url"]) {
      expect(await openExternal(refused)).toBe(false);
    }
    expect(invoke).not.toHaveBeenCalled();
    expect(await openExternal("https://zelk.example/help")).toBe(true);
    expect(invoke).toHaveBeenCalledWith("opener.open", { url: "https://zelk.example/help" });
  });

  it("answers false outside the host and when the host refuses", async () => {
    expect(await openExternal("https://zelk.example/")).toBe(false);
    expect(await notifyIncomingCall("Ayşe", "arıyor")).toBe(false);
    const invoke = installBridge(async () => {
      throw "bildirim gönderilemedi";
    });
    expect(await notifyIncomingCall("Ayşe", "arıyor")).toBe(false);
    expect(invoke).toHaveBeenCalledWith("notify_incoming_call", { title: "Ayşe", body: "arıyor" });
    installBridge(async () => null);
    expect(await notifyIncomingCall("", "")).toBe(true);
  });
});
