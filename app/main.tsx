import './shell/styles/index.css';
import { startApp } from './shell/startup';

const container = document.getElementById('root');
if (!container) throw new Error('#root is missing');
void startApp(container);
