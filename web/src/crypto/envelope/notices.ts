/** Texts shown in place of a body that cannot be shown. */
export const DELETED_NOTICE = "Bu mesaj silindi";
export const LOADING_NOTICE = "Mesaj yükleniyor…";
export const SENDER_UNVERIFIED_NOTICE = "Gönderen doğrulanamadı — mesaj gösterilmiyor";
export const SECRET_UNREADABLE_NOTICE = "Gizli sohbet — bu cihazda açılamaz";
export const OLD_DEVICE_SEAL_NOTICE = "Eski cihaz-şifreli mesaj. Yeni mesajlar tüm cihazlarda açılır.";
export const GROUP_KEY_MISSING_NOTICE = "Grup anahtarı bekleniyor veya bu cihaz eklenmeden önce gönderildi";
export const BEFORE_DEVICE_LINKED_NOTICE = "Bu mesaj, bu cihaz bağlanmadan önce gönderildi";

/** Failures of sealing that belong to the group and older secret-chat forms. */
export const GROUP_DEVICE_NOT_READY = "Grup üyelerinden birinin cihazı şifreli gruplara hazır değil";
export const SECRET_KEY_NOT_READY = "Gizli sohbet anahtarı hazır değil";
