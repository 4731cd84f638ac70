export function formatPercent(progress: number): string {
  return progress.toFixed(1) + '%';
}

// The avatar's fallback: the first two characters of the address, upper-cased.
export function initialsOf(email: string | null | undefined): string {
  return email ? email.slice(0, 2).toUpperCase() : 'U';
}
