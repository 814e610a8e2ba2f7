/** Reads one QR code from the current frame of a playing video; nothing when the frame shows none. */
export type QrFrameReader = (video: HTMLVideoElement) => Promise<string | undefined>;

interface DetectedBarcode {
  rawValue: string;
}

interface BarcodeDetectorLike {
  detect(source: HTMLVideoElement): Promise<DetectedBarcode[]>;
}

type BarcodeDetectorConstructor = new (options: { formats: string[] }) => BarcodeDetectorLike;

/** Decodes RGBA pixels with the bundled QR decoder (loaded only when first needed). */
export async function decodeQrPixels(pixels: Uint8ClampedArray, width: number, height: number) {
  const { default: jsQR } = await import("jsqr");
  return jsQR(pixels, width, height, { inversionAttempts: "attemptBoth" })?.data || undefined;
}

function canvasFrameReader(doc: Document): QrFrameReader {
  const canvas = doc.createElement("canvas");
  return async (video) => {
    const width = video.videoWidth;
    const height = video.videoHeight;
    if (!width || !height) return undefined;
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext("2d", { willReadFrequently: true });
    if (!context) return undefined;
    context.drawImage(video, 0, 0, width, height);
    return decodeQrPixels(context.getImageData(0, 0, width, height).data, width, height);
  };
}

/**
 * The platform's barcode detector where there is one; elsewhere (the desktop web view, Chromium on Linux)
 * camera frames are decoded in the page.
 */
export function createQrFrameReader(
  win: { BarcodeDetector?: BarcodeDetectorConstructor; document: Document } = window as never,
): QrFrameReader {
  if (win.BarcodeDetector) {
    const detector = new win.BarcodeDetector({ formats: ["qr_code"] });
    return async (video) => (await detector.detect(video))[0]?.rawValue || undefined;
  }
  return canvasFrameReader(win.document);
}
