// The clock that pages follow: the current time, taken at mount and again
// every 30 seconds (not aligned to minute boundaries), so "today" moves on
// within half a minute after midnight.

import { useEffect, useState } from 'react';

const nowRefreshMs = 30_000;

export function useNow(): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), nowRefreshMs);
    return () => clearInterval(timer);
  }, []);
  return now;
}
