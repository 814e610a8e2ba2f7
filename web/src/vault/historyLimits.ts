/** A conversation's local history keeps only its newest entries. */
export const HISTORY_ENTRY_LIMIT = 2000;
