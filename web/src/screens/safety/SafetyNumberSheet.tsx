import "./safetySheet.css";
import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import { safetyFingerprint, safetyLink, safetyNumber } from "../../crypto/safety/safetyNumber";
import { markSafetyVerified, safetyState } from "../../crypto/safety/safetyState";
import { verifyByScannedCode } from "../../crypto/safety/scannedSafetyCode";
import { useLanguage } from "../../i18n/LanguageProvider";
import type { KeyValueStorage } from "../../lib/kt/logState";
import { useModalDialog } from "../../ui/useModalDialog";
import { SafetyCodeScanner, type SafetyCodeScannerProps } from "./SafetyCodeScanner";

export interface SafetyNumberSheetProps {
  conversationId: string;
  ownIdentityKey: string;
  peerIdentityKey: string;
  onClose(): void;
  /** Told after the chat was marked verified, so the header can update. */
  onVerified?(): void;
  storage?: KeyValueStorage;
  Scanner?: (props: SafetyCodeScannerProps) => preact.JSX.Element;
}

function useQrImage(text: string): string | undefined {
  const [image, setImage] = useState<string>();
  useEffect(() => {
    let current = true;
    import("qrcode")
      .then((qr) =>
        qr.toDataURL(text, { margin: 1, width: 240, color: { dark: "#0e1621", light: "#ffffff" } }),
      )
      .then((url) => current && setImage(url))
      .catch(() => current && setImage(undefined));
    return () => {
      current = false;
    };
  }, [text]);
  return image;
}

/** The safety-number sheet of a secret chat: compare by reading, or scan the other screen's code. */
export function SafetyNumberSheet({
  conversationId,
  ownIdentityKey,
  peerIdentityKey,
  onClose,
  onVerified,
  storage,
  Scanner = SafetyCodeScanner,
}: SafetyNumberSheetProps) {
  const { t } = useLanguage();
  const dialogRef = useRef<HTMLDivElement>(null);
  useModalDialog(dialogRef, { onEscape: onClose });
  const number = useMemo(
    () => safetyNumber(ownIdentityKey, peerIdentityKey),
    [ownIdentityKey, peerIdentityKey],
  );
  const link = useMemo(
    () => safetyLink(safetyFingerprint(ownIdentityKey, peerIdentityKey)),
    [ownIdentityKey, peerIdentityKey],
  );
  const qrImage = useQrImage(link);
  const [verified, setVerified] = useState(
    () => safetyState(conversationId, ownIdentityKey, peerIdentityKey, storage) === "verified",
  );
  const [scanning, setScanning] = useState(false);

  const markMatched = () => {
    markSafetyVerified(conversationId, ownIdentityKey, peerIdentityKey, storage);
    onVerified?.();
    onClose();
  };
  const onScanned = (text: string) => {
    if (!verifyByScannedCode(text, conversationId, ownIdentityKey, peerIdentityKey, storage)) return;
    setScanning(false);
    setVerified(true);
    onVerified?.();
  };

  return (
    <div
      ref={dialogRef}
      class="safety-sheet"
      role="dialog"
      aria-modal="true"
      aria-labelledby="safety-sheet-title"
    >
      <h2 id="safety-sheet-title">{t("safety.title")}</h2>
      <p>{t("safety.hint")}</p>
      <pre class="safety-number">{number}</pre>
      {qrImage && <img class="safety-code" src={qrImage} alt="" width={240} height={240} />}
      {verified && <p class="safety-verified">{t("safety.verified")}</p>}
      {scanning && <Scanner onCode={onScanned} onClose={() => setScanning(false)} />}
      <div class="safety-actions">
        <button type="button" onClick={markMatched}>
          {t("safety.match")}
        </button>
        {!scanning && (
          <button type="button" onClick={() => setScanning(true)}>
            {t("safety.scan")}
          </button>
        )}
        <button type="button" onClick={onClose}>
          {t("safety.close")}
        </button>
      </div>
    </div>
  );
}

export default SafetyNumberSheet;
