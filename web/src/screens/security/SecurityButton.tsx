import { useState } from "preact/hooks";
import { useLanguage } from "../../i18n/LanguageProvider";
import type { Session } from "../../session/sessionStore";
import { SecurityPanel } from "./SecurityPanel";

/** Opens the lock and backup panel from the main screen. */
export function SecurityButton({ session }: { session: Session }) {
  const { t } = useLanguage();
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" class="button" onClick={() => setOpen(true)}>
        {t("security.open")}
      </button>
      {open && <SecurityPanel session={session} onClose={() => setOpen(false)} />}
    </>
  );
}
