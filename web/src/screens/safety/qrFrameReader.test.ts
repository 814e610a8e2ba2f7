import QRCode from "qrcode";
import { describe, expect, it } from "vitest";
import { createQrFrameReader, decodeQrPixels } from "./qrFrameReader";

/** A QR code drawn as RGBA pixels, 4 pixels a module with a quiet zone, like a camera frame of a screen. */
function qrPixels(text: string) {
  const { modules } = QRCode.create(text, { errorCorrectionLevel: "M" });
  const scale = 4;
  const quiet = 4;
  const width = (modules.size + quiet * 2) * scale;
  const pixels = new Uint8ClampedArray(width * width * 4).fill(255);
  for (let y = 0; y < width; y++) {
    for (let x = 0; x < width; x++) {
      const row = Math.floor(y / scale) - quiet;
      const col = Math.floor(x / scale) - quiet;
      const inside = row >= 0 && col >= 0 && row < modules.size && col < modules.size;
      if (inside && modules.get(row, col)) pixels.fill(0, (y * width + x) * 4, (y * width + x) * 4 + 3);
    }
  }
  return { pixels, width };
}

describe("QR frame reading", () => {
  it("decodes a code in camera pixels without a platform detector", async () => {
    const text = "zelk://safety?fp=123456789012345678901234567890123456789012345678901234567890";
    const { pixels, width } = qrPixels(text);
    expect(await decodeQrPixels(pixels, width, width)).toBe(text);
    expect(
      await decodeQrPixels(new Uint8ClampedArray(width * width * 4).fill(255), width, width),
    ).toBeUndefined();
  });

  it("uses the platform's barcode detector for QR codes when there is one", async () => {
    const asked: unknown[] = [];
    let found = [{ rawValue: "zelk://safety?fp=1" }];
    class FakeDetector {
      constructor(options: unknown) {
        asked.push(options);
      }
      detect = async () => found;
    }
    const read = createQrFrameReader({ BarcodeDetector: FakeDetector, document });
    const video = document.createElement("video");
    expect(await read(video)).toBe("zelk://safety?fp=1");
    found = [];
    expect(await read(video)).toBeUndefined();
    expect(asked).toEqual([{ formats: ["qr_code"] }]);
  });
});
