import { useEffect, useState } from 'react';
import { isNativeApp } from '../bridge';

// False on the first render; checked once after the view is first shown.
export function useIsNativeApp(): boolean {
  const [native, setNative] = useState(false);
  useEffect(() => {
    try {
      setNative(isNativeApp());
    } catch {
      setNative(false);
    }
  }, []);
  return native;
}
