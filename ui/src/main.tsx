import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './backendClient';
import { WindowRouter } from './WindowRouter';
import { reportUiReady } from './uiReady';
import './index.css';

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <WindowRouter pathname={location.pathname} />
  </StrictMode>,
);

reportUiReady(location.pathname).catch((error: unknown) => {
  console.error('could not report ui ready:', error);
});
