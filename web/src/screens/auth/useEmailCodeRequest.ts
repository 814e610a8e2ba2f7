import { useState } from "preact/hooks";
import { errorText } from "../../i18n/errorTexts";
import { useLanguage } from "../../i18n/LanguageProvider";
import { sendEmailCode } from "../../session/passwordSignIn";

/** What a code request gave: the development code a development service echoes, or a text to show. */
export interface EmailCodeNote {
  devCode?: string;
  text?: string;
}

/** Sends an e-mail code; `sentKey` names the text shown when no development code came back. */
export function useEmailCodeRequest(sentKey: string, failedKey: string) {
  const { t } = useLanguage();
  const [busy, setBusy] = useState(false);
  const [note, setNote] = useState<EmailCodeNote>({});

  const request = async (email: string) => {
    setBusy(true);
    setNote({});
    try {
      const reply = await sendEmailCode(email.trim());
      setNote(reply.dev_code ? { devCode: reply.dev_code } : { text: t(sentKey) });
    } catch (failure) {
      setNote({ text: errorText(failure, t, failedKey) });
    } finally {
      setBusy(false);
    }
  };

  return { busy, note, request };
}
