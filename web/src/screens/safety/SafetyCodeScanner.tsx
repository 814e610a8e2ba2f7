import { useEffect, useRef, useState } from "preact/hooks";
import { useLanguage } from "../../i18n/LanguageProvider";
import { createQrFrameReader, type QrFrameReader } from "./qrFrameReader";

const FIRST_TRY_MS = 400;
const RETRY_MS = 250;
export const CAMERA_FAILED_TEXT = "Kamera açılamadı";

export interface SafetyCodeScannerProps {
  /** Called with every code read; scanning goes on until the parent closes the scanner. */
  onCode(text: string): void;
  onClose(): void;
  openCamera?: () => Promise<MediaStream>;
  readFrame?: QrFrameReader;
}

const rearCamera = () =>
  navigator.mediaDevices.getUserMedia({ video: { facingMode: "environment" }, audio: false });

/** The rear camera with a QR reader over it, for comparing safety numbers by scanning. */
export function SafetyCodeScanner({
  onCode,
  onClose,
  openCamera = rearCamera,
  readFrame,
}: SafetyCodeScannerProps) {
  const { t } = useLanguage();
  const videoRef = useRef<HTMLVideoElement>(null);
  const onCodeRef = useRef(onCode);
  onCodeRef.current = onCode;
  const [error, setError] = useState<string>();

  useEffect(() => {
    let stopped = false;
    let stream: MediaStream | undefined;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const read = readFrame ?? createQrFrameReader();
    const tick = async () => {
      const video = videoRef.current;
      if (stopped || !video) return;
      try {
        const text = await read(video);
        if (text && !stopped) onCodeRef.current(text);
      } catch {
        // A frame that cannot be read is skipped; the next one may be sharper.
      }
      if (!stopped) timer = setTimeout(tick, RETRY_MS);
    };
    openCamera().then(
      async (opened) => {
        stream = opened;
        if (stopped) {
          for (const track of opened.getTracks()) track.stop();
          return;
        }
        const video = videoRef.current;
        if (video) {
          video.srcObject = opened;
          await video.play().catch(() => {});
        }
        timer = setTimeout(tick, FIRST_TRY_MS);
      },
      (failure: unknown) => {
        if (!stopped)
          setError(failure instanceof Error && failure.message ? failure.message : CAMERA_FAILED_TEXT);
      },
    );
    return () => {
      stopped = true;
      clearTimeout(timer);
      for (const track of stream?.getTracks() ?? []) track.stop();
    };
  }, [openCamera, readFrame]);

  return (
    <div class="safety-scanner">
      {error ? (
        <p role="alert">{error}</p>
      ) : (
        <video ref={videoRef} class="safety-scanner-video" muted playsInline aria-label={t("safety.scan")} />
      )}
      <button type="button" onClick={onClose}>
        {t("safety.close")}
      </button>
    </div>
  );
}

export default SafetyCodeScanner;
