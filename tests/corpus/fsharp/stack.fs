module Utils

open System.Collections.Generic

let add x y = x + y
let answer = 42

type Stack() =
    let aux z = z
    member this.Push(x) = aux x
    member this.Count = 0

let run xs =
    printfn "%d" 1
    List.map add xs
    System.Console.WriteLine "s"
    (fun v -> v) 1

[<EntryPoint>]
let main argv = run argv
