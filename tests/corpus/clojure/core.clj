(defn early [] 1)
(ns app.core
  (:require [clojure.string :as str :refer [join]]
            clojure.set)
  (:import (java.util Date)
           [java.util List Map])
  (:use [clojure.walk])
  (:gen-class))

(defn greet [n] (str "hi " n))
;; Named aux: the metadata is not part of the name.
(defn ^:private aux [] 1)
(defn- helper [] (aux))
(defmethod area :circle [c] (* 2 c))
(def
  ;; the name follows
  answer 42)
(:key m)
((fn [] 1))
(.toUpperCase s)
(str/join ", " xs)
