const app = express();
app.get('/users', (req, res) => {
  list();
});
app.get('/named', function show(req, res) {});
app.use((req, res, next) => next());
app.get('/a', handler);
app.post('/five', a, b, c, () => {});
router.route('/r').get(function () {});
class Server {
  start() {
    app.get(`/t`, () => {});
  }
}
