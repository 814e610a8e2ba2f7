const E164 = /^\+[1-9]\d{7,14}$/;

/**
 * The number in international form, read the way the client writes it ("00" for "+", Turkish national
 * numbers with or without their leading 0); undefined when it cannot be a phone number.
 */
export function normalisePhoneNumber(text: string): string | undefined {
  let number = text.replace(/[\s().-]/g, "");
  if (!/^\+?\d+$/.test(number)) return undefined;
  if (number.startsWith("00")) number = `+${number.slice(2)}`;
  if (!number.startsWith("+")) {
    if (number.length === 11 && number.startsWith("0")) number = `+90${number.slice(1)}`;
    else if (number.length === 10) number = `+90${number}`;
    else number = `+${number}`;
  }
  return E164.test(number) ? number : undefined;
}

export const isE164 = (text: string) => E164.test(text);
