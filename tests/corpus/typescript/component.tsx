const App = () => <div onClick={() => handle()}>{render(1)}</div>;
export default function Page(props: Props) { return <App />; }
