(ns ^{:doc "Core functions,
  over two lines."
      :author "A. Writer"}
  app.meta
  (:require [clojure.string :as str]))
(defn f [x] x)
(ns ^:no-doc ^String app.second)
(defn g [] 1)
(ns #^{:private true} app.third)
(defn h [] 2)
