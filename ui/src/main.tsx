import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './backendClient';
import { WindowRouter } from './WindowRouter';
import './index.css';

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <WindowRouter pathname={location.pathname} />
  </StrictMode>,
);
