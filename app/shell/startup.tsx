import { createRoot } from 'react-dom/client';

export async function startInterface(container: HTMLElement | null): Promise<void> {
  const root = createRoot(container ?? document.body.appendChild(document.createElement('div')));
  root.render(<p>Quillory</p>);
}
