def build() {
    compile 'x'
    task(dependsOn: 'a') { doLast { println 'done' } }
}

build()
apply plugin: 'java'
