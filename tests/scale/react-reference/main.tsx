// The first-paint benchmark's reference page: React drawing one heading with
// the interface's stylesheet, built and served as the interface is.
import '../../../app/shell/styles/index.css';
import { createRoot } from 'react-dom/client';

createRoot(document.getElementById('root')!).render(<h1>Sign in</h1>);
