(ns app.routes
  (:require [compojure.core :refer [GET POST context defroutes]]))

(defn home-page [] "home")

(defroutes app
  (GET "/users/:id" [id] (show id))
  (GET "/" [] home-page)
  (GET "/both" [] home-page (fn [] 2))
  (POST "/anon" req #(handle %) #(other %))
  (context "/api" [] routes)
  (GET handler-sym other-sym #'app.handlers/show)
  (GET "/single"))
