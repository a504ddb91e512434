package p
import a.b.C as D
import a.b.C
import a.b.*
import kotlin.collections.List as L
import top
